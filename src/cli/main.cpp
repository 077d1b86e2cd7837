#include <cstdio>

int main()
{
    std::puts("norvikmp-cli");
    return 0;
}
