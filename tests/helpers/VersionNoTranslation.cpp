// A program whose version resource has no translation table: the US English Unicode block is read.
int main() { return 0; }
