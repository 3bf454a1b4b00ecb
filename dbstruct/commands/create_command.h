// xstruc --create: the files of a system's databases, written as the
// screen's dialogue writes them, without the screen. The same steps and
// the same code: the system file found and checked as in the dialogue (the
// system directory of "KORVAN.CFG" in the current directory, none: the
// current directory), the dictionary procedures over it, and the writer.
//
// With KELM_SOCKET set the requests go to that index service; without it
// an engine inside xstruc serves them (engine_in_process.h). Each file
// written or deleted is one line on `out` ("wrote PATH", "deleted PATH");
// each refusal or failure one line on `err`, naming the system, the
// database and the file. The databases are done one by one: a refusal or
// a failure of one leaves its own files as they were and goes on with the
// next.
#pragma once

#include <cstdio>

#include "dbstruct/commands/command_line.h"
#include "dbstruct/writer/database_writer.h"

namespace korvan::dbstruct {

// Exit statuses of --create.
inline constexpr int kCreated = 0;     // every table asked for
inline constexpr int kRefused = 1;     // an unknown system or database, a table
                                       // that exists, a damaged system file
inline constexpr int kUsageError = 2;  // the command line
inline constexpr int kNotWritten = 3;  // a file could not be written (nothing
                                       // half-written is left)

// Runs the create; returns its exit status (the highest of its databases').
int RunCreate(const CreateRequest& request, const WriterOptions& options, std::FILE* out,
              std::FILE* err);

}  // namespace korvan::dbstruct
