#include <dset3a.h>

#include <cstdio>

namespace dset3a {

namespace {

void printRow(const char* label, int32_t n, const int32_t* values) {
  std::fputs(label, stdout);
  for (int32_t i = 0; i < n; ++i) std::printf("%3d", static_cast<int>(values[i]));
}

// True when i's root in p lies in i's set in q. The three lookups run in this order, so the
// paths that they compress are the same whatever the answer.
bool rootSharesSet(int32_t i, int32_t n, int32_t* p, int32_t* q) {
  const int32_t rootInP = findset3(i, n, p);
  const int32_t rootOfThatInQ = findset3(rootInP, n, q);
  return rootOfThatInQ == findset3(i, n, q);
}

}  // namespace

void printset(int32_t n, const int32_t* parent, const int32_t* rank) {
  std::fputs("\n        ", stdout);
  for (int32_t i = 0; i < n; ++i) std::printf("%3d", static_cast<int>(i));
  printRow("\nparent: ", n, parent);
  printRow("\nrank:   ", n, rank);
  std::putchar('\n');
}

int32_t equalset(int32_t n, int32_t* p, int32_t m, int32_t* q) {
  if (n != m) return 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!rootSharesSet(i, n, p, q) || !rootSharesSet(i, n, q, p)) return 0;
  }
  return 1;
}

}  // namespace dset3a
