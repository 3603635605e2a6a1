// Uses the installed library as any other project would, and checks one join.
#include <dset3a.h>

#include <cstdint>

int main() {
  int32_t parent[4];
  int32_t rank[4];
  for (int32_t i = 0; i < 4; ++i) dset3a::makeset3(i, 4, parent, rank);
  dset3a::union3(0, 3, 4, parent, rank);
  const bool joined = dset3a::findset3(0, 4, parent) == dset3a::findset3(3, 4, parent);
  const bool apart = dset3a::findset3(1, 4, parent) != dset3a::findset3(2, 4, parent);
  return joined && apart ? 0 : 1;
}
