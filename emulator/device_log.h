/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: The panel tools authors */

/*
 * What the test side knows of the panel board's devices and requests, and the
 * device log's lines, once for all of it: the emulator, its pictures and
 * report, the end-to-end suite and the rig's device server (C). Each line of
 * the log has its writer and its reader here, side by side; nothing else
 * writes or reads them. The tools keep their own definitions on purpose: the
 * emulator stays an independent check of them.
 */
#ifndef DEVEMU_DEVICE_LOG_H
#define DEVEMU_DEVICE_LOG_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Tables that C++ can read at compile time, casts that it accepts. */
#ifdef __cplusplus
#define DEVEMU_TABLE inline constexpr
#define DEVEMU_CAST(type, value) static_cast<type>(value)
#else
#define DEVEMU_TABLE static const
#define DEVEMU_CAST(type, value) ((type)(value))
#endif

/* The emulated device nodes, one row each: the name the code knows the node
 * by, and its path. The library's device records (preload/devices/), the
 * runner's checks and messages and the rig's server all walk this list. */
#define DEVEMU_DEVICES(X)                                                                                              \
    X(fb0, "/dev/fb0")                                                                                                 \
    X(disp, "/dev/disp")                                                                                               \
    X(touch, "/dev/input/event2")                                                                                      \
    X(kelm, "/dev/kelm")

enum devemu_device_index {
#define DEVEMU_DEVICE_INDEX(name, path) devemu_##name,
    DEVEMU_DEVICES(DEVEMU_DEVICE_INDEX)
#undef DEVEMU_DEVICE_INDEX
        devemu_device_count
};

DEVEMU_TABLE const char* devemu_device_names[] = {
#define DEVEMU_DEVICE_NAME(name, path) #name,
    DEVEMU_DEVICES(DEVEMU_DEVICE_NAME)
#undef DEVEMU_DEVICE_NAME
};

DEVEMU_TABLE const char* devemu_device_paths[] = {
#define DEVEMU_DEVICE_PATH(name, path) path,
    DEVEMU_DEVICES(DEVEMU_DEVICE_PATH)
#undef DEVEMU_DEVICE_PATH
};

/* The index of the node at path (of length bytes), or devemu_device_count. */
static inline int devemu_device_at(const char* path, size_t length)
{
    int i;
    for (i = 0; i < devemu_device_count; ++i)
        if (strlen(devemu_device_paths[i]) == length && memcmp(devemu_device_paths[i], path, length) == 0)
            return i;
    return devemu_device_count;
}

/* /dev/disp: a refresh of a rectangle, x_end and y_end one past its last
 * column and row. */
#define DEVEMU_REFRESH_REQUEST 0x402
#define DEVEMU_REFRESH_MODE_FULL 0x0004
#define DEVEMU_REFRESH_MODE_GREY 0x0484
#define DEVEMU_REFRESH_MODE_MONO 0x0482

struct devemu_refresh_record {
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t mode;
    uint32_t reserved2;
    int32_t x_start;
    int32_t x_end;
    int32_t y_start;
    int32_t y_end;
};

/* /dev/kelm: a card event of 17 bytes. */
#define DEVEMU_CARD_EVENT_REQUEST 0xc0114570u
#define DEVEMU_CARD_EVENT_SIZE 17

/* errno values by name, for device sets, touch scripts and the log. */
/* clang-format off */
#define DEVEMU_ERRNO_NAMES(X)                                                                                          \
    X(EPERM) X(ENOENT) X(EINTR) X(EIO) X(ENXIO) X(EBADF) X(EAGAIN) X(ENOMEM) X(EACCES) X(EFAULT) X(EBUSY)              \
    X(ENODEV) X(EINVAL) X(ENFILE) X(EMFILE) X(ENOTTY) X(ENOSPC) X(EPIPE) X(ENOSYS) X(ETIMEDOUT) X(EROFS) X(ESHUTDOWN)
/* clang-format on */

/* The errno's name, or NULL for one the table does not hold. */
static inline const char* devemu_errno_name(int error)
{
    switch (error) {
#define DEVEMU_ERRNO_CASE(name)                                                                                        \
    case name: return #name;
        DEVEMU_ERRNO_NAMES(DEVEMU_ERRNO_CASE)
#undef DEVEMU_ERRNO_CASE
    default: return NULL;
    }
}

/* ---- the line: "<pid> <call> [<device>] [<details>] [= <result>]" ----
 *
 * <device> is the path of an emulated node; <result> is "<value>", "ok" for
 * a descriptor (with "ok fd N" for 0, 1 and 2), or "-1 <errno name>", and
 * may be followed by what the call delivered (the events of a read). */

struct devemu_text {
    const char* start;
    size_t length;
};

struct devemu_log_line {
    long pid;
    struct devemu_text call;    /* open, ioctl, read, ... */
    struct devemu_text device;  /* the emulated node; empty for calls on none */
    struct devemu_text details; /* between the device and the result */
    struct devemu_text result;  /* after "= "; empty when the line has none */
    struct devemu_text body;    /* the whole line after the pid */
};

/* Appends text to out (size bytes, at least 1) at *used, as much as fits,
 * keeping it a string. */
static inline void devemu_append(char* out, size_t size, size_t* used, const char* text)
{
    size_t length = strlen(text);
    if (*used + 1 >= size)
        return;
    if (length > size - 1 - *used)
        length = size - 1 - *used;
    memcpy(out + *used, text, length);
    *used += length;
    out[*used] = '\0';
}

/* Into out (size bytes, at least 2), with a newline when newline is set;
 * device, details and result may be NULL. Returns the length written. A line
 * too long for out is cut short, and still ends with its newline. */
static inline size_t devemu_write_log_line(char* out, size_t size, long pid, const char* call, const char* device,
                                           const char* details, const char* result, int newline)
{
    char pid_text[24];
    size_t used = 0;
    snprintf(pid_text, sizeof pid_text, "%ld ", pid);
    out[0] = '\0';
    devemu_append(out, size, &used, pid_text);
    devemu_append(out, size, &used, call);
    if (device != NULL) {
        devemu_append(out, size, &used, " ");
        devemu_append(out, size, &used, device);
    }
    if (details != NULL && details[0] != '\0') {
        devemu_append(out, size, &used, " ");
        devemu_append(out, size, &used, details);
    }
    if (result != NULL) {
        devemu_append(out, size, &used, " = ");
        devemu_append(out, size, &used, result);
    }
    if (newline) {
        if (used + 1 >= size)
            used = size - 2;
        out[used++] = '\n';
        out[used] = '\0';
    }
    return used;
}

/* The result of a call that returned value (failing with error when it is
 * negative): "0", "-1 EIO" (an errno the table does not name: its number). */
static inline const char* devemu_write_result(char* out, size_t size, long value, int error)
{
    const char* name = devemu_errno_name(error);
    if (value >= 0)
        snprintf(out, size, "%ld", value);
    else if (name != NULL)
        snprintf(out, size, "%ld %s", value, name);
    else
        snprintf(out, size, "%ld %d", value, error);
    return out;
}

static inline int devemu_text_is(struct devemu_text text, const char* literal)
{
    return text.length == strlen(literal) && (text.length == 0 || memcmp(text.start, literal, text.length) == 0);
}

/* Splits what follows the pid (a line's body) into its columns. */
static inline void devemu_read_log_body(const char* body, size_t length, struct devemu_log_line* out)
{
    const char* end = body + length;
    const char* at = body;
    const char* word;
    const char* equals = NULL;
    const char* scan;
    out->body.start = body;
    out->body.length = length;
    for (scan = body; equals == NULL && scan + 1 < end; ++scan)
        if (scan[0] == ' ' && scan[1] == '=' && (scan + 2 == end || scan[2] == ' '))
            equals = scan;
    out->result.start = end;
    out->result.length = 0;
    if (equals != NULL) {
        out->result.start = equals + 2 == end ? end : equals + 3;
        out->result.length = DEVEMU_CAST(size_t, end - out->result.start);
        end = equals;
    }
    word = at;
    while (at < end && *at != ' ')
        ++at;
    out->call.start = word;
    out->call.length = DEVEMU_CAST(size_t, at - word);
    if (at < end)
        ++at;
    word = at;
    while (at < end && *at != ' ')
        ++at;
    out->device.start = word;
    out->device.length = 0;
    if (at > word && devemu_device_at(word, DEVEMU_CAST(size_t, at - word)) != devemu_device_count) {
        out->device.length = DEVEMU_CAST(size_t, at - word);
        if (at < end)
            ++at;
    } else {
        at = word;
    }
    out->details.start = at;
    out->details.length = DEVEMU_CAST(size_t, end - at);
}

/* Splits a whole line (without its newline) into its columns; 0 when it has
 * no pid and call. */
static inline int devemu_read_log_line(const char* line, size_t length, struct devemu_log_line* out)
{
    const char* end = line + length;
    const char* at = line;
    long pid = 0;
    int negative = 0;
    if (at < end && *at == '-') {
        negative = 1;
        ++at;
    }
    if (at == end || *at < '0' || *at > '9')
        return 0;
    while (at < end && *at >= '0' && *at <= '9' && pid < 100000000L)
        pid = pid * 10 + (*at++ - '0');
    if (at == end || *at != ' ' || at + 1 == end)
        return 0;
    ++at;
    devemu_read_log_body(at, DEVEMU_CAST(size_t, end - at), out);
    out->pid = negative ? -pid : pid;
    return 1;
}

/* ---- the details of the two requests ---- */

/* "name=value" fields of a record of 32-bit words, in the record's order. */
enum devemu_field_kind { devemu_field_unsigned, devemu_field_hex, devemu_field_signed };

struct devemu_record_field {
    const char* name;
    size_t offset;
    enum devemu_field_kind kind;
};

DEVEMU_TABLE struct devemu_record_field devemu_refresh_fields[] = {
    {"reserved0", offsetof(struct devemu_refresh_record, reserved0), devemu_field_unsigned},
    {"reserved1", offsetof(struct devemu_refresh_record, reserved1), devemu_field_unsigned},
    {"mode", offsetof(struct devemu_refresh_record, mode), devemu_field_hex},
    {"reserved2", offsetof(struct devemu_refresh_record, reserved2), devemu_field_unsigned},
    {"x_start", offsetof(struct devemu_refresh_record, x_start), devemu_field_signed},
    {"x_end", offsetof(struct devemu_refresh_record, x_end), devemu_field_signed},
    {"y_start", offsetof(struct devemu_refresh_record, y_start), devemu_field_signed},
    {"y_end", offsetof(struct devemu_refresh_record, y_end), devemu_field_signed},
};

#define DEVEMU_REFRESH_WORDS "0x402 refresh"
#define DEVEMU_CARD_EVENT_WORDS "0xc0114570 card_event"

/* The details of a refresh request (the ioctl on /dev/disp):
 * "0x402 refresh reserved0=0 reserved1=0 mode=0x0484 reserved2=0 x_start=0
 * x_end=601 y_start=0 y_end=401". */
static inline const char* devemu_write_refresh(char* out, size_t size, const struct devemu_refresh_record* record)
{
    size_t used = 0;
    size_t i;
    int n = snprintf(out, size, "%s", DEVEMU_REFRESH_WORDS);
    for (i = 0; n >= 0 && i < sizeof devemu_refresh_fields / sizeof devemu_refresh_fields[0]; ++i) {
        const struct devemu_record_field* field = &devemu_refresh_fields[i];
        uint32_t word;
        used += DEVEMU_CAST(size_t, n);
        if (used >= size)
            break;
        memcpy(&word, DEVEMU_CAST(const unsigned char*, DEVEMU_CAST(const void*, record)) + field->offset, sizeof word);
        if (field->kind == devemu_field_hex)
            n = snprintf(out + used, size - used, " %s=0x%04x", field->name, word);
        else if (field->kind == devemu_field_signed)
            n = snprintf(out + used, size - used, " %s=%d", field->name, DEVEMU_CAST(int32_t, word));
        else
            n = snprintf(out + used, size - used, " %s=%u", field->name, word);
    }
    return out;
}

/* One "name=value" field at *at (after a space); moves *at past it. */
static inline int devemu_read_field(const char** at, const char* end, const struct devemu_record_field* field,
                                    uint32_t* word)
{
    const size_t name_length = strlen(field->name);
    const char* p = *at;
    const unsigned base = field->kind == devemu_field_hex ? 16u : 10u;
    uint64_t value = 0;
    int negative = 0;
    int digits = 0;
    if (end - p < DEVEMU_CAST(ptrdiff_t, name_length + 2) || *p != ' ' ||
        memcmp(p + 1, field->name, name_length) != 0 || p[1 + name_length] != '=')
        return 0;
    p += name_length + 2;
    if (field->kind == devemu_field_hex) {
        if (end - p < 2 || p[0] != '0' || p[1] != 'x')
            return 0;
        p += 2;
    } else if (field->kind == devemu_field_signed && p < end && *p == '-') {
        negative = 1;
        ++p;
    }
    for (; p < end && *p != ' '; ++p, ++digits) {
        const char c = *p;
        const unsigned d = c >= '0' && c <= '9'   ? DEVEMU_CAST(unsigned, c - '0')
                           : c >= 'a' && c <= 'f' ? DEVEMU_CAST(unsigned, c - 'a' + 10)
                                                  : 99u;
        if (d >= base || value > 0xFFFFFFFFu)
            return 0;
        value = value * base + d;
    }
    if (digits == 0 || value > (negative                             ? 0x80000000u
                                : field->kind == devemu_field_signed ? 0x7FFFFFFFu
                                                                     : 0xFFFFFFFFu))
        return 0;
    *word = negative ? DEVEMU_CAST(uint32_t, 0u - DEVEMU_CAST(uint32_t, value)) : DEVEMU_CAST(uint32_t, value);
    *at = p;
    return 1;
}

/* The refresh request of a log line, when it is one: an ioctl on /dev/disp
 * whose details are a refresh's. */
static inline int devemu_read_refresh(const struct devemu_log_line* line, struct devemu_refresh_record* record)
{
    const char* at = line->details.start;
    const char* end = at + line->details.length;
    const size_t words = strlen(DEVEMU_REFRESH_WORDS);
    size_t i;
    if (!devemu_text_is(line->call, "ioctl") || !devemu_text_is(line->device, devemu_device_paths[devemu_disp]) ||
        line->details.length < words || memcmp(at, DEVEMU_REFRESH_WORDS, words) != 0)
        return 0;
    at += words;
    for (i = 0; i < sizeof devemu_refresh_fields / sizeof devemu_refresh_fields[0]; ++i) {
        uint32_t word = 0;
        if (!devemu_read_field(&at, end, &devemu_refresh_fields[i], &word))
            return 0;
        memcpy(DEVEMU_CAST(unsigned char*, DEVEMU_CAST(void*, record)) + devemu_refresh_fields[i].offset, &word,
               sizeof word);
    }
    return at == end;
}

/* The details of a card event (the ioctl on /dev/kelm):
 * "0xc0114570 card_event 73 a0 00 ..." with every byte of the record. */
static inline const char* devemu_write_card_event(char* out, size_t size, const unsigned char* record)
{
    size_t used = 0;
    int i;
    int n = snprintf(out, size, "%s", DEVEMU_CARD_EVENT_WORDS);
    for (i = 0; n >= 0 && i < DEVEMU_CARD_EVENT_SIZE; ++i) {
        used += DEVEMU_CAST(size_t, n);
        if (used >= size)
            break;
        n = snprintf(out + used, size - used, " %02x", record[i]);
    }
    return out;
}

static inline int devemu_hex_digit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

/* The card event of a log line, when it is one. */
static inline int devemu_read_card_event(const struct devemu_log_line* line, unsigned char* record)
{
    const char* at = line->details.start;
    const char* end = at + line->details.length;
    const size_t words = strlen(DEVEMU_CARD_EVENT_WORDS);
    int i;
    if (!devemu_text_is(line->call, "ioctl") || !devemu_text_is(line->device, devemu_device_paths[devemu_kelm]) ||
        line->details.length != words + DEVEMU_CAST(size_t, 3) * DEVEMU_CARD_EVENT_SIZE ||
        memcmp(at, DEVEMU_CARD_EVENT_WORDS, words) != 0)
        return 0;
    at += words;
    for (i = 0; i < DEVEMU_CARD_EVENT_SIZE; ++i, at += 3) {
        const int high = devemu_hex_digit(at[1]);
        const int low = devemu_hex_digit(at[2]);
        if (at[0] != ' ' || high < 0 || low < 0)
            return 0;
        record[i] = DEVEMU_CAST(unsigned char, high * 16 + low);
    }
    return at == end;
}

#ifdef __cplusplus
#include <string_view>

inline std::string_view devemu_view(devemu_text text) { return {text.start, text.length}; }

// The columns of a line's body (what follows the pid).
inline devemu_log_line devemu_read_body(std::string_view body)
{
    devemu_log_line line{};
    devemu_read_log_body(body.data(), body.size(), &line);
    return line;
}

// Every line of a whole log, split into its columns; each(line, text) gets
// the columns and the line's whole text. A line that is no log line (no pid
// and call) is handed over with its columns empty.
template <typename Each> void devemu_for_each_log_line(std::string_view log, Each&& each)
{
    while (!log.empty()) {
        const auto newline = log.find('\n');
        const auto text = log.substr(0, newline);
        devemu_log_line line{};
        if (!devemu_read_log_line(text.data(), text.size(), &line))
            line = devemu_log_line{};
        each(line, text);
        log.remove_prefix(newline == std::string_view::npos ? log.size() : newline + 1);
    }
}
#endif

#endif
