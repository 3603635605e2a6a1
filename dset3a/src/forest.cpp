#include <dset3a.h>

namespace dset3a {

namespace {

bool inRange(int32_t x, int32_t n) { return x >= 0 && x < n; }

}  // namespace

void makeset3(int32_t x, int32_t n, int32_t* parent, int32_t* rank) {
  if (!inRange(x, n)) return;
  parent[x] = x;
  rank[x] = 0;
}

int32_t findset3(int32_t x, int32_t n, int32_t* parent) {
  if (!inRange(x, n)) return -1;
  int32_t root = x;
  while (parent[root] != root) root = parent[root];
  int32_t current = x;
  while (parent[current] != root) {
    const int32_t next = parent[current];
    parent[current] = root;
    current = next;
  }
  return root;
}

void mergetrees3(int32_t a, int32_t b, int32_t n, int32_t* parent, int32_t* rank) {
  if (!inRange(a, n) || !inRange(b, n)) return;
  // Without branches: which root has the higher rank is as good as random in a maze, and a
  // mispredicted branch costs more than the selects and the one store to rank[b] that may leave
  // it as it was.
  const int32_t rankA = rank[a];
  const int32_t rankB = rank[b];
  const bool aStaysRoot = rankA > rankB;
  parent[aStaysRoot ? b : a] = aStaysRoot ? a : b;
  rank[b] = rankB + (rankA == rankB ? 1 : 0);
}

void union3(int32_t a, int32_t b, int32_t n, int32_t* parent, int32_t* rank) {
  if (!inRange(a, n) || !inRange(b, n)) return;
  const int32_t rootB = findset3(b, n, parent);
  const int32_t rootA = findset3(a, n, parent);
  mergetrees3(rootA, rootB, n, parent, rank);
}

}  // namespace dset3a
