// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// LodePNG's two entry points that the pictures use, loaded (dlopen) when the
// first picture is written: every other run of the runner starts without
// LodePNG and without the shared C++ library it needs, as most end-to-end
// runs write no picture. Only LodePNG's C interface crosses over.

#include <dlfcn.h>
#include <lodepng.h>

namespace {

constexpr unsigned not_loaded = 1000;  // no code of LodePNG's own

void* lodepng_library()
{
    static void* handle = dlopen("liblodepng.so.0", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// The functions by their names in the library, which is built as C++.
template <typename Function> Function* lodepng_function(const char* name)
{
    void* handle = lodepng_library();
    return handle == nullptr ? nullptr : reinterpret_cast<Function*>(dlsym(handle, name));
}

}  // namespace

unsigned lodepng_encode_file(const char* filename, const unsigned char* image, unsigned w, unsigned h,
                             LodePNGColorType colortype, unsigned bitdepth)
{
    static auto* const real =
        lodepng_function<decltype(lodepng_encode_file)>("_Z19lodepng_encode_filePKcPKhjj16LodePNGColorTypej");
    return real == nullptr ? not_loaded : real(filename, image, w, h, colortype, bitdepth);
}

const char* lodepng_error_text(unsigned code)
{
    if (code == not_loaded)
        return "LodePNG (liblodepng.so.0) cannot be loaded";
    static auto* const real = lodepng_function<decltype(lodepng_error_text)>("_Z18lodepng_error_textj");
    return real == nullptr ? "LodePNG (liblodepng.so.0) cannot be loaded" : real(code);
}
