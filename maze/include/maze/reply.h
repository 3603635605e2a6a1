// Reading one size from the dialogue.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace maze {

enum class ReplyStatus {
  ok,
  endOfInput,  // nothing but white space before the end of input
  readError,   // the stream failed; errno tells why
  notANumber,  // the token is not a decimal integer as a whole
  outOfRange,  // a decimal integer beyond the 32-bit range
};

struct Reply {
  ReplyStatus status;
  int32_t value;      // when ok; when outOfRange, INT32_MIN below the range and INT32_MAX above
  std::string token;  // the token as read, or its first 65 characters, for messages
  int lineBreaksBefore = 0;  // the line feeds passed over before the token (or the end of input)
  bool reachedEnd = false;   // the end of input (or a failed read) ended the token, or came first
};

// Skips white space, line breaks included, then reads one token up to the next white space or
// the end of input; the white space that ends it is left unread. The token must be an optionally
// signed decimal integer as a whole ("12abc" is not a number); leading zeros are passed over. A
// token longer than any number can be is judged by its first few thousand characters, and the
// rest of it is left unread, so that an endless reply ends.
Reply readReply(std::FILE* in);

// The same judgement of a token given whole, such as a command-line operand; an empty one is not
// a number.
Reply replyOf(const std::string& token);

// The token made fit for a one-line message: bytes that are not printable ASCII become \xHH,
// and a long token is cut short with "...".
std::string quoted(const std::string& token);

}  // namespace maze
