/* The next version of version1.c: a new function, a longer switch, other
   texts, so that code and data move between the two files. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Limits each classify result to the range from -limit to limit, adds up argc + limit of them,
   then prints a description of the total and the total itself. So limit sets the loop length, the
   clamp range and the number negate subtracts from. run changes counter only after its loop,
   before main calls describe. */
int counter = 5;
int limit = 40;
static char buffer[512];
const char* names[] = {"alpha", "beta", "gamma", "delta", "epsilon"};

static int twice(int x) { return 2 * x + counter; }
static int square(int x) { return x * x - counter; }
static int negate(int x) { return limit - x; }
int (*operations[])(int) = {twice, square, negate};

__attribute__((noinline)) int clamp(int value) { return value > limit ? limit : value < -limit ? -limit : value; }

__attribute__((noinline)) int classify(int value) {
    /* Low nibbles 8, 10, 11 and 13 to 15 have no case and are negated. 23 has low nibble 7 and
       gives clamp(69), which is 40 at the initial limit. */
    switch (value & 15) {
    case 0: return twice(value) + 11;
    case 1: return square(value) - 7;
    case 2: return value * 13;
    case 3: return (int)strlen(names[value % 5]);
    case 4: return value ^ 0x55;
    case 5: return counter * value;
    case 6: return value >> 2;
    case 7: return clamp(value * 3);
    case 9: return negate(value);
    case 12: return value | 0x100;
    default: return -value;
    }
}

__attribute__((noinline)) const char* describe(int value) {
    snprintf(buffer, sizeof buffer, "%s=%d", names[value % 5], operations[value % 3](value));
    return buffer;
}

int run(int argc) {
    int total = 0;
    for (int i = 0; i < argc + limit; ++i) total += clamp(classify(i));
    counter += total & 1;
    return total;
}

int main(int argc, char** argv) {
    int total = run(argc);
    puts(describe(total));
    if (argc > 1) total += atoi(argv[1]);
    printf("total %d\n", total);
    return 0;
}
