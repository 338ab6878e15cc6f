/*
 * Prints a notice to stderr and exits with status 1.
 */
#include <cstdio>

int main() {
    std::fputs("tavon: this build does not solve problems yet\n", stderr);
    return 1;
}
