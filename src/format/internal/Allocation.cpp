// SPDX-License-Identifier: Apache-2.0
#include "Allocation.h"

namespace plumewick::format::internal {

namespace {

// Kept per thread, so a limit set on one thread leaves allocations on the others alone.
thread_local bool failureActive = false;
thread_local std::size_t allocationsLeft = 0;
thread_local bool refused = false;

} // namespace

bool allocationAllowed() noexcept {
    if (!failureActive) {
        return true;
    }
    // With 2 allowed, two calls count down to 0 and pass; the third and later ones are refused,
    // and the count never wraps below 0.
    if (allocationsLeft == 0) {
        refused = true;
        return false;
    }
    --allocationsLeft;
    return true;
}

ScopedAllocationFailure::ScopedAllocationFailure(std::size_t allowed) noexcept
    : previousActive_(failureActive)
    , previousAllowed_(allocationsLeft)
    , previousRefused_(refused) {
    failureActive = true;
    allocationsLeft = allowed;
    refused = false;
}

ScopedAllocationFailure::~ScopedAllocationFailure() {
    // Restoring all three values lets scopes nest, provided the inner one ends first.
    failureActive = previousActive_;
    allocationsLeft = previousAllowed_;
    refused = previousRefused_;
}

bool ScopedAllocationFailure::refusedAny() const noexcept {
    return refused;
}

} // namespace plumewick::format::internal
