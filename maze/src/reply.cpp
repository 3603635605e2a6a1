#include "maze/reply.h"

#include <cctype>
#include <charconv>

namespace maze {

namespace {

// A longer token cannot be a 32-bit number short of leading zeros; it is read to its end but
// kept no further.
constexpr size_t kTokenLimit = 4096;
constexpr size_t kShownLimit = 64;

bool isSpace(int ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; }

ReplyStatus parse(const std::string& token, int32_t& value) {
  const char* first = token.data();
  const char* last = first + token.size();
  if (first != last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error == std::errc::result_out_of_range && end == last) return ReplyStatus::outOfRange;
  if (error != std::errc() || end != last) return ReplyStatus::notANumber;
  return ReplyStatus::ok;
}

}  // namespace

Reply readReply(std::FILE* in) {
  Reply reply{ReplyStatus::ok, 0, {}};
  int ch = std::fgetc(in);
  while (ch != EOF && isSpace(ch)) ch = std::fgetc(in);
  bool truncated = false;
  bool tailIsDigits = true;
  for (; ch != EOF && !isSpace(ch); ch = std::fgetc(in)) {
    if (reply.token.size() < kTokenLimit) {
      reply.token.push_back(static_cast<char>(ch));
    } else {
      truncated = true;
      tailIsDigits = tailIsDigits && std::isdigit(ch) != 0;
    }
  }
  if (ch != EOF) std::ungetc(ch, in);

  if (std::ferror(in)) {
    reply.status = ReplyStatus::readError;
  } else if (reply.token.empty()) {
    reply.status = ReplyStatus::endOfInput;
  } else {
    reply.status = parse(reply.token, reply.value);
    if (truncated && reply.status != ReplyStatus::notANumber) {
      reply.status = tailIsDigits ? ReplyStatus::outOfRange : ReplyStatus::notANumber;
    }
  }
  return reply;
}

std::string quoted(const std::string& token) {
  std::string shown;
  for (size_t i = 0; i < token.size() && i < kShownLimit; ++i) {
    const auto byte = static_cast<unsigned char>(token[i]);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      shown.push_back(static_cast<char>(byte));
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  if (token.size() > kShownLimit) shown += "...";
  return "'" + shown + "'";
}

}  // namespace maze
