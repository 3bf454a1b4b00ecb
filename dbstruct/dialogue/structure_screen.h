// The "CREATE DATABASE STRUCTURE" screen on which the create-database
// dialogue runs: the frame, the headings and the seven labels, without the
// fields' values (dialogue_fields.h draws those).
#pragma once

namespace korvan::dbstruct {

// In normal colours on a cleared page: "Date" (row 1, column 3), "Time"
// (row 1, column 74), the settings' header text (row 2), the suite title
// centred on row 1 in reverse colours, "CREATE DATABASE STRUCTURE" centred
// on row 3 in bright colours, the labels in column 17, a single box from
// (6, 15) to (16, 64) crossed by lines on rows 9 and 14 that join its
// frame. The field editor's clock is then at row 2, column 72 (its time is
// first written when a field is edited).
void DrawStructureScreen();

}  // namespace korvan::dbstruct
