// The kiln executable's entry point.
//
// The show's start-up is built up piece by piece; until the window and its main loop
// exist there is nothing to run, and the program ends at once with code 0.
int main() {
  return 0;
}
