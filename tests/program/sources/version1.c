/* A little program with calls, globals, function pointers and a switch
   table, so that its files carry relocations, symbols and unwind tables. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Sums classify over argc + 20 consecutive integers, then formats the total through a name table
   and a function pointer table and prints it. The shared counter feeds the arithmetic, and run
   raises it by one after its loop when the total is odd, so describe, called next, sees the new
   value. */
int counter = 3;
static char buffer[256];
const char* names[] = {"alpha", "beta", "gamma", "delta"};

static int twice(int x) { return 2 * x + counter; }
static int square(int x) { return x * x - counter; }
int (*operations[])(int) = {twice, square};

__attribute__((noinline)) int classify(int value) {
    switch (value & 7) {
    case 0: return twice(value) + 11;
    case 1: return square(value) - 7;
    case 2: return value * 13;
    case 3: return (int)strlen(names[value & 3]);
    case 4: return value ^ 0x55;
    case 5: return counter * value;
    case 6: return value >> 2;
    default: return -value;
    }
}

__attribute__((noinline)) const char* describe(int value) {
    /* The masks keep both indexes in range: with counter at 3, value 6 picks "gamma" and twice,
       giving "gamma:15". */
    snprintf(buffer, sizeof buffer, "%s:%d", names[value & 3], operations[value & 1](value));
    return buffer;
}

int run(int argc) {
    int total = 0;
    for (int i = 0; i < argc + 20; ++i) total += classify(i);
    counter += total & 1;
    return total;
}

int main(int argc, char** argv) {
    int total = run(argc);
    puts(describe(total));
    if (argc > 1) total += atoi(argv[1]);
    printf("%d\n", total);
    return 0;
}
