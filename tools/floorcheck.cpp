// Linked with one floor's whole library and the floors below it: the link fails when that floor
// calls anything above it.
int main()
{
    return 0;
}
