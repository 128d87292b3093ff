#pragma once

#include <expected>
#include <QString>

namespace varomel {

// What went wrong in one operation: a number, where it came from, and a readable text.
// Failures travel as values; nothing throws across routines.
struct Failure {
    qint32 number = 0;
    QString source;
    QString description;
};

template <class T = void> using Result = std::expected<T, Failure>;

inline std::unexpected<Failure> fail(qint32 number, QString description, QString source = {}) {
    return std::unexpected(Failure{number, std::move(source), std::move(description)});
}

// The numbers the program uses for its own failures, after the classic run-time error codes.
namespace FailureNumber {
inline constexpr qint32 InvalidArgument = 5;
inline constexpr qint32 Overflow = 6;
inline constexpr qint32 FileNotFound = 53;
inline constexpr qint32 DiskFull = 61;
inline constexpr qint32 PermissionDenied = 70;
inline constexpr qint32 PathFileAccess = 75;
inline constexpr qint32 InvalidPicture = 481;
} // namespace FailureNumber

} // namespace varomel
