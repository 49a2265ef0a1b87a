#ifndef BASEL_WRITE_ERROR_HPP
#define BASEL_WRITE_ERROR_HPP

#include <cerrno>
#include <cstdio>
#include <ios>

// The Windows system errors that mean a pipe whose reader has gone
// (winerror.h's ERROR_BROKEN_PIPE, ERROR_NO_DATA, ERROR_PIPE_NOT_CONNECTED),
// named here so that the mapping below builds and is tested on every target.
constexpr unsigned long windows_broken_pipe = 109;
constexpr unsigned long windows_no_data = 232;
constexpr unsigned long windows_pipe_not_connected = 233;

// Why a write failed, from errno and the system's own error (msvcrt's
// _doserrno; 0 where there is none). msvcrt reports a pipe whose reader has
// gone as EINVAL and keeps the pipe error in _doserrno: that is called a broken
// pipe, as everywhere else. No errno at all is an I/O error.
[[nodiscard]] constexpr int write_error_reason(int error, unsigned long system_error) noexcept
{
    if (error == 0) {
        return EIO;
    }
    if (error == EINVAL &&
        (system_error == windows_broken_pipe || system_error == windows_no_data ||
         system_error == windows_pipe_not_connected)) {
        return EPIPE;
    }
    return error;
}

// Whether writing the output failed, from the C++ stream's state and the C
// stream beneath it. The flush can report success while the C stream has
// already recorded a failed write (seen on msvcrt), so both must be checked.
[[nodiscard]] inline bool write_failed(std::FILE* c_stream,
                                       std::ios_base::iostate cpp_state) noexcept
{
    return (cpp_state & (std::ios_base::failbit | std::ios_base::badbit)) != 0 ||
           std::ferror(c_stream) != 0;
}

#endif // BASEL_WRITE_ERROR_HPP
