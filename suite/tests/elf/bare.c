/* bare.c - a program without the C library, so that any floating-point convention links. */
static volatile double seen;

void _start(void)
{
    seen = seen * 2.0;
    register long code __asm__("r0") = 0;
    register long call __asm__("r7") = 1;   /* exit */
    __asm__ volatile("svc 0" : : "r"(code), "r"(call));
    for (;;) {
    }
}
