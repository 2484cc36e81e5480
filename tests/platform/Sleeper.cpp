// A process that waits to be terminated: the target of the forced-exit tests.
#include <unistd.h>

int main() {
    // Never hold the test runner's output pipes open.
    ::close(0);
    ::close(1);
    ::close(2);
    for (int i = 0; i < 600; ++i)
        ::sleep(1);
    return 3;
}
