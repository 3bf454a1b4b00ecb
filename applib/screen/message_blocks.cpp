#include "applib/screen/message_blocks.h"

#include <array>
#include <initializer_list>

namespace korvan::applib {
namespace {

constexpr int kBlocks = 12;
constexpr size_t kPadding = 16;

struct Block {
  int16_t lines = 0;
  std::string bytes;
};

Block Make(std::initializer_list<const char*> lines) {
  Block block;
  for (const char* line : lines) {
    block.bytes += line;
    block.bytes += '\0';
    ++block.lines;
  }
  block.bytes.resize((block.bytes.size() / kPadding + 1) * kPadding, '\0');
  return block;
}

const std::array<Block, kBlocks>& Store() {
  static const std::array<Block, kBlocks> store = {
      Make({
          "NOTE ERROR. PRESS A KEY WHEN READY TO CONTINUE",
          "Header Record (File Channel &&&) IS CORRUPT",
          "The File open on Channel &&& is now full",
          "WARNING - The file open on channel &&& is now at least 95% full",
          "New Record &&& (File Channel &&&) is already in use",
          "Deleted Record Chain (File Channel &&&) IS CORRUPT",
          "Record &&& (File Channel &&&) will corrupt the Deleted Record Chain",
          "Deleted Record &&& (File Channel &&&) was not in use",
      }),
      Make({}),
      Make({}),
      Make({}),
      Make({}),
      Make({
          "Unknown KELM function call",                      // 1
          "Corrupt header record",                           // 2
          "Channel no. already in use",                      // 3
          "Key not found",                                   // 4
          "File specified is not a KELM file",               // 5
          "Invalid key length supplied to create routine",   // 6
          "Corrupt header record",                           // 7
          "Illegal next record number",                      // 8
          "Key already on file for write key request",       // 9
          "File not open",                                   // 10
          "Error in creating file",                          // 11
          "Maximum no. of levels exceeded",                  // 12
          "Key not found for deletion",                      // 13
          "No more file channels available",                 // 14
          "",                                                // 15
          "",                                                // 16
          "",                                                // 17
          "",                                                // 18
          "",                                                // 19
          "Duplicate specifier (D,d,U,u) invalid",           // 20
          "Illegal file position(lseek)",                    // 21
          "Illegal write during creation",                   // 22
          "Illegal read during open",                        // 23
          "Error in opening file",                           // 24
          "Illegal read",                                    // 25
          "Illegal write",                                   // 26
          "THE FOLLOWING FATAL KELM ERROR HAS OCCURRED IN PROGRAM ",
          " : -",
          "Filename       : ",
          "Duplicate flag : ",
          "Key in         : ",
          "Key out        : ",
          "Channel no.    : ",
          "Key length     : ",
          "Function code  : ",
          "Data record in : ",
          "Data record out: ",
          "Error code     : ",
          "Compiled flag  : ",
          "Please make a note of the above, and then press a key",
          "to allow the program to make a controlled shutdown",
      }),
      Make({}),
      Make({}),
      Make({}),
      Make({}),
      Make({
          "YOU HAVE PRESSED THE INTERRUPT KEY!!!",
          "",
          "DO YOU REALLY WISH TO INTERRUPT THIS PROGRAM?",
          "a) IF YOU DO, PRESS THE INTERRUPT KEY AGAIN AND THE PROGRAM WILL",
          "   CLOSE ALL FILES AND GIVE CONTROL TO THE OPERATING SYSTEM",
          "",
          "b) PRESS ANY OTHER KEY TO CONTINUE WITH THE PROGRAM",
          "",
      }),
      Make({
          "YOU HAVE PRESSED THE 'EXECUTE COMMAND PROCESSOR' KEY!!!",
          "",
          "DO YOU REALLY WISH TO ENTER SYSTEM COMMANDS?",
          "a) IF YOU DO, PRESS THE EXECUTE KEY AGAIN AND THE PROGRAM WILL",
          "   GIVE UP CONTROL TO THE OPERATING SYSTEM",
          "",
          "b) PRESS ANY OTHER KEY TO CONTINUE WITH THE PROGRAM",
          "",
          "TO RETURN TO THE CURRENT PROGRAM ENTER 'EXIT' AND PRESS THE RETURN KEY",
      }),
  };
  return store;
}

const Block& Select(int16_t slot) {
  return Store()[slot >= 0 && slot <= 10 ? slot : 11];
}

}  // namespace

void MSGSIZE(int16_t& count, int16_t& length, const int16_t& slot) {
  const Block& block = Select(slot);
  count = block.lines;
  length = int16_t(block.bytes.size());
}

void MSGCOPY(std::string& buffer, const int16_t& slot) {
  const std::string& bytes = Select(slot).bytes;
  buffer.replace(0, std::min(buffer.size(), bytes.size()), bytes, 0,
                 std::min(buffer.size(), bytes.size()));
}

std::vector<std::string> MessageLines(int16_t slot) {
  int16_t count = 0;
  int16_t length = 0;
  MSGSIZE(count, length, slot);
  std::string buffer(size_t(length), '\0');
  MSGCOPY(buffer, slot);

  std::vector<std::string> lines;
  size_t start = 0;
  for (int16_t k = 1; k <= count; ++k) {
    const size_t end = buffer.find('\0', start);
    lines.push_back(buffer.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace korvan::applib
