/* A "game" that ends at once with its own exit code: the launcher must pass that code on, and the
   library it loaded must not hold the process up. Built for 64 bits as well, only to be refused. */
int main(void) { return 7; }
