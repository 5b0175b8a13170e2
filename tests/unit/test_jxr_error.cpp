// SPDX-License-Identifier: GPL-3.0-or-later
// jxrlib's result codes as the core's own: none lost on the way.
#include <gtest/gtest.h>

#include <map>

#include "core/jxr/jxr_error.h"

// Checks that error_code_of turns jxrlib's success into None, gives each listed failure a distinct
// code no greater than kLastErrorCode, and maps a number outside the list to Failed; jxr_error
// must then carry the same code with an empty cause and a zero errno.
TEST(JxrError, SuccessIsNoErrorAndEveryNamedCodeKeepsAnOwnCode) {
    EXPECT_EQ(error_code_of(WMP_errSuccess), ErrorCode::None);
    const ERR named[] = {WMP_errFail,
                         WMP_errNotYetImplemented,
                         WMP_errAbstractMethod,
                         WMP_errOutOfMemory,
                         WMP_errFileIO,
                         WMP_errBufferOverflow,
                         WMP_errInvalidParameter,
                         WMP_errInvalidArgument,
                         WMP_errUnsupportedFormat,
                         WMP_errIncorrectCodecVersion,
                         WMP_errIndexNotFound,
                         WMP_errOutOfSequence,
                         WMP_errNotInitialized,
                         WMP_errMustBeMultipleOf16LinesUntilLastCall,
                         WMP_errPlanarAlphaBandedEncRequiresTempFile,
                         WMP_errAlphaModeCannotBeTranscoded,
                         WMP_errIncorrectCodecSubVersion};
    // Keyed by the translated code, so two jxrlib errors that land on the same ErrorCode collide
    // here.
    std::map<ErrorCode, ERR> seen;
    for (ERR err : named) {
        const ErrorCode code = error_code_of(err);
        EXPECT_NE(code, ErrorCode::None) << err;
        EXPECT_LE(static_cast<int>(code), static_cast<int>(kLastErrorCode)) << err;
        // emplace leaves an existing entry alone and returns it, so on a collision at->second is
        // the earlier jxrlib error and the message names both numbers.
        const auto [at, fresh] = seen.emplace(code, err);
        EXPECT_TRUE(fresh) << err << " shares its code with " << at->second;
    }
    // A number jxrlib gives no name is a plain failure.
    EXPECT_EQ(error_code_of(-999), ErrorCode::Failed);
    const Error error = jxr_error(WMP_errFileIO);
    EXPECT_EQ(error.code, ErrorCode::FileIO);
    EXPECT_TRUE(error.cause.empty());
    EXPECT_EQ(error.system_errno, 0);
}
