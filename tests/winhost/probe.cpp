// The smallest Windows program: it runs, or the machine cannot run code of
// its architecture. The Wine scenario starts it once to tell which world a
// run is in.
#include <cstdio>

int main() {
    std::printf("%d-bit Windows code runs\n", static_cast<int>(sizeof(void*) * 8));
    return 0;
}
