#include <stdio.h>
#include <stdlib.h>

#include "base/base.h"

void* AllocOrDie(size_t size)
{
    // A request for nothing may give null and still have succeeded.
    void* block = malloc(size != 0 ? size : 1);
    if (block == nullptr) {
        perror("malloc");
        exit(1);
    }
    return block;
}
