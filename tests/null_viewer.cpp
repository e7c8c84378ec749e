// A viewer that shows nothing and ends at once, for reviews of tens of
// thousands of files, where what is measured is markview's handling of the
// names, not the viewer. Linked statically: no loader, no libraries to map,
// so a run costs little more than markview's fork and wait.
int main() { return 0; }
