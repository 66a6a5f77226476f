// A program whose version resource says FileVersion "6.2.5.14".
int main() { return 0; }
