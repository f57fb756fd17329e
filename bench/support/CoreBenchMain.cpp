// The main of the benches that need a Qt core application and no window (BenchMain.h).
#include "BenchMain.h"

int main(int argc, char** argv)
{
    return corvallet::bench::runBenchmarks(argc, argv, corvallet::bench::Application::core);
}
