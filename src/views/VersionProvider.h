// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>
#include <optional>

namespace plumewick {

// Where the About panel learns the application's version and build number.
// Either part may be unknown (an unversioned build, a source tree outside git).
class VersionProvider {
public:
    virtual ~VersionProvider() = default;
    virtual std::optional<QString> shortVersion() const = 0;
    virtual std::optional<QString> buildNumber() const = 0;
};

// The values CMake recorded for this build: the project version and the
// resolved build number (the commit count), each absent when it was empty.
class BuildVersionProvider final : public VersionProvider {
public:
    std::optional<QString> shortVersion() const override;
    std::optional<QString> buildNumber() const override;
};

// "S (B)", with "N/A" for a part the provider does not know. Each part is looked
// up on its own, so one missing value does not hide the other.
QString versionString(const VersionProvider& provider);

} // namespace plumewick
