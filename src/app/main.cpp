#include "lib/application.h"

int main(int argc, char** argv) { return tide::run(argc, argv); }
