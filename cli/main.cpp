#include <cstdio>
int main() { std::puts("extractimg-cli"); return 0; }
