// dset3a: a disjoint-set (union-find) forest over the elements 0 .. n-1, kept in two arrays
// that the caller owns, with union by rank and full path compression.
//
// A forest over n elements is a parent array and a rank array of n entries each.
//   parent[i] == i      i is a root, and represents its set;
//   parent[i] != i      another element of i's set, one step nearer the root.
//   rank[r], r a root   upper bound on the height of r's tree (self-merges can raise it further);
//   rank[i], non-root   the rank i had when it stopped being a root; never read again.
// Invariants, once makeset3 has made every element: every parent entry lies in 0 .. n-1, every
// chain of parent entries ends at a root, and every non-root has a lower rank than its parent.
//
// The functions keep no state and never allocate; the count n is passed with every call and
// must be the same for every call on one forest. Index arguments are checked against n (n <= 0
// puts every index out of range); array contents are trusted. Arrays that were never made by
// makeset3, or whose parent entries leave 0 .. n-1 or form a cycle, are outside the contract.
// One forest is used by one thread at a time: findset3 writes the parent array.
#pragma once

#include <cstdint>

namespace dset3a {

// Makes x a set of its own: parent[x] = x, rank[x] = 0. Reads nothing; writes no other entry.
// x outside 0 .. n-1: writes nothing.
void makeset3(int32_t x, int32_t n, int32_t* parent, int32_t* rank);

// Returns the root of x's set and points every element on the path from x straight at it.
// Iterative, two passes; the sets, their roots and the rank array are unchanged.
// x outside 0 .. n-1: returns -1 and touches nothing.
int32_t findset3(int32_t x, int32_t n, int32_t* parent);

// Links the roots a and b by rank: the lower-ranked root goes under the other; on a tie, a goes
// under b and rank[b] rises by 1. a == b is a self-merge: the partition stays, rank[a] rises by 1.
// a or b outside 0 .. n-1: touches nothing. Passing a non-root is outside the contract.
void mergetrees3(int32_t a, int32_t b, int32_t n, int32_t* parent, int32_t* rank);

// Joins the sets of a and b: mergetrees3(findset3(a), findset3(b)), b's root looked up first.
// If they already share a set, both paths are compressed and the root's rank rises by 1.
// a or b outside 0 .. n-1: touches nothing, compresses no path.
void union3(int32_t a, int32_t b, int32_t n, int32_t* parent, int32_t* rank);

// Writes the forest to standard output: a newline, then eight spaces and the indices 0 .. n-1,
// then "parent: " and the parent entries, then "rank:   " and the ranks, each row on a line of
// its own and every number as "%3d" (a wider number is written whole, with no separator).
// Only reads the arrays; n <= 0 writes the labels alone.
void printset(int32_t n, const int32_t* parent, const int32_t* rank);

// Returns 1 when the forests (n, p) and (m, q) divide their elements into the same sets, and 0
// otherwise; n != m gives 0 at once and touches neither forest. Element by element it checks
// that i's root in p shares i's set in q and the converse, stopping at the first failure. The
// lookups compress paths in both parent arrays (a result of 1 leaves both flat); ranks are not
// read. p and q may be the same array. Equal counts of 0 or less give 1.
int32_t equalset(int32_t n, int32_t* p, int32_t m, int32_t* q);

// Runs the fixed self-test: builds two 8-element forests with the same three sets by different
// joins, prints them and the verdict of equalset, then joins 0 into 1's set in the second forest
// only and prints the two verdicts. Writes the same 22 lines (476 bytes) to standard output on
// every call. If one of its four arrays cannot be allocated, it releases those it holds, writes
// "dset3a: unittest: out of memory" to standard error and nothing to standard output.
void unittest();

}  // namespace dset3a
