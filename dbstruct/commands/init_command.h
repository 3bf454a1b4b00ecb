// xstruc --init [DIR]: lays out a working directory for xstruc, with the
// default key table "TABLE.KYS" and settings "KORVAN.CFG" copied from the
// installed defaults (<prefix>/share/korvan/, found beside the running
// program as ../share/korvan/), or in the build tree from the shipped ones
// (dbstruct/defaults/). A directory that does not exist is made (one
// level). It never overwrites a file: when either file is there already
// (in any case of its letters, as xstruc finds it) nothing is written.
#pragma once

#include <cstdio>
#include <string>

namespace korvan::dbstruct {

// The directory the defaults are copied from: the installed one when it
// holds both files, else the shipped one.
std::string DefaultsDirectory();

// Copies both files from `defaults` into `directory`; one line on `out` for
// each file written ("wrote PATH") and directory made, one on `err` for what
// stopped it. Returns 0, or 1 when a file exists already, the defaults are
// not there, or a file could not be written.
int RunInit(const std::string& directory, const std::string& defaults, std::FILE* out,
            std::FILE* err);

}  // namespace korvan::dbstruct
