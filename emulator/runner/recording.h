// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// A board's answers, recorded on the board and replayed anywhere.
//
// devemu --record DIR runs the command on the machine's own devices, the one
// mode that reaches them: the device set DIR holds only the "record" line,
// and the library passes each call to the real node, logs it as it logs an
// emulated call and writes down what the board said (preload/recorder.h
// lists the files). The runner adds the command and its status, and, for a
// run that a signal ended inside a touchscreen call, that call's log line.
//
// devemu --replay DIR emulates the recorded board in a device set of its
// own: the recorded screen information, failures, clock, touch script and
// starting memory. Afterwards it compares the run's device log with the
// recording's, line by line, and its frames, and says where the run leaves
// the recording.

#include "options.h"

// --record, before the command: the directory made (or emptied of an
// earlier recording) and the runner's warning.
void prepare_recording(const options& o, char** command);
void finish_recording(const options& o, int status);

// --replay: the device set's options from the recording (before prepare),
// the memory the board started with (after prepare), and the comparison.
void read_recording(options& o);
void seed_replay(const options& o);
void compare_replay(const options& o, char** command, int status);
