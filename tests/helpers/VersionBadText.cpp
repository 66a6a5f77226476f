// A program whose FileVersion text has three parts only.
int main() { return 0; }
