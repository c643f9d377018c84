/* The floor of the start-up benchmark: a C program that writes one line,
 * linked dynamically, as a C program usually is. (Linked statically, it
 * would start faster still.) */
#include <stdio.h>

int main(void)
{
    puts("Hello World!");
    return 0;
}
