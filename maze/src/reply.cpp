#include "maze/reply.h"

#include <cctype>
#include <cstdint>

namespace maze {

namespace {

// A token is read to its end, but no further than this many characters past its sign and
// leading zeros: a longer one cannot be a 32-bit number, so an endless reply still ends.
constexpr size_t kSignificantLimit = 4096;
// Leading zeros never make a number large, but an endless run of them must end too.
constexpr size_t kZerosLimit = size_t{1} << 20;
// The token keeps no more than it takes to show it.
constexpr size_t kShownLimit = 64;

bool isSpace(int ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; }
bool isDigit(int ch) { return ch >= '0' && ch <= '9'; }

// The parts of a token as it is read: [sign] zeros digits, or not a number at all.
struct Scan {
  bool negative = false;
  bool isNumber = true;
  size_t length = 0;
  size_t zeros = 0;
  size_t significant = 0;
  int64_t magnitude = 0;  // of the significant digits, while there are at most 11 of them

  // Takes the next character; false once the token is long enough to be judged.
  bool take(int ch) {
    ++length;
    if (!isNumber) return length <= kSignificantLimit;
    if (length == 1 && (ch == '+' || ch == '-')) {
      negative = ch == '-';
      return true;
    }
    if (!isDigit(ch)) {
      isNumber = false;
      return length <= kSignificantLimit;
    }
    if (ch == '0' && significant == 0) return ++zeros <= kZerosLimit;
    if (++significant <= 11) magnitude = 10 * magnitude + (ch - '0');
    return significant <= kSignificantLimit;
  }

  bool hasDigits() const { return zeros + significant > 0; }
};

// The status and value of a token of at least one character, as scanned.
void judge(const Scan& scan, Reply& reply) {
  if (!scan.isNumber || !scan.hasDigits() || scan.zeros > kZerosLimit) {
    reply.status = ReplyStatus::notANumber;
    return;
  }
  const int64_t value = scan.negative ? -scan.magnitude : scan.magnitude;
  if (scan.significant > 10 || value > INT32_MAX || value < INT32_MIN) {
    reply.status = ReplyStatus::outOfRange;
    reply.value = scan.negative ? INT32_MIN : INT32_MAX;
    return;
  }
  reply.status = ReplyStatus::ok;
  reply.value = static_cast<int32_t>(value);
}

}  // namespace

Reply replyOf(const std::string& token) {
  Reply reply{ReplyStatus::endOfInput, 0, token.substr(0, kShownLimit + 1)};
  Scan scan;
  for (const char ch : token) {
    if (!scan.take(static_cast<unsigned char>(ch))) break;
  }
  if (scan.length == 0) {
    reply.status = ReplyStatus::notANumber;
  } else {
    judge(scan, reply);
  }
  return reply;
}

Reply readReply(std::FILE* in) {
  Reply reply{ReplyStatus::ok, 0, {}};
  int ch = std::fgetc(in);
  for (; ch != EOF && isSpace(ch); ch = std::fgetc(in)) {
    if (ch == '\n') ++reply.lineBreaksBefore;
  }
  Scan scan;
  bool cutShort = false;
  for (; ch != EOF && !isSpace(ch); ch = std::fgetc(in)) {
    if (reply.token.size() <= kShownLimit) reply.token.push_back(static_cast<char>(ch));
    if (!scan.take(ch)) {
      cutShort = true;
      break;
    }
  }
  if (ch != EOF && !cutShort) std::ungetc(ch, in);
  reply.reachedEnd = ch == EOF;

  if (std::ferror(in)) {
    reply.status = ReplyStatus::readError;
  } else if (scan.length == 0) {
    reply.status = ReplyStatus::endOfInput;
  } else {
    judge(scan, reply);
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
