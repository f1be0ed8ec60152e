// DIGTALLY: the process entry.
#include <cstdio>

int main() {
  std::puts("DIGTALLY 1.04");
  return 0;
}
