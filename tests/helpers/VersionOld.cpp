// A program whose version resource says FileVersion "6, 2, 5, 13" in its first translation.
int main() { return 0; }
