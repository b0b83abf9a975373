// Checks of a PDF as an archive file, shared by the tests that print or save one.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "E2e.h"

namespace orv::e2e {

constexpr int kPdfToolTimeoutMs = 120000; // the Java preflight starts slowly on a loaded machine

// PDFBox's PDF/A-1b preflight (Debian's libpdfbox2-java) and qpdf's check.
inline ::testing::AssertionResult ValidPdfA1b(const std::string& path)
{
    std::string classPath;
    for (const char* jar :
         {"preflight", "pdfbox2", "fontbox2", "xmpbox", "commons-logging", "javax.activation", "jaxb-api"}) {
        const std::string file = std::string("/usr/share/java/") + jar + ".jar";
        if (!FileExists(file))
            return ::testing::AssertionFailure() << file << " is missing (scripts/setup-debian.sh installs it)";
        classPath += (classPath.empty() ? "" : ":") + file;
    }
    const RunResult preflight = RunProgram(
        "java", {"-cp", classPath, "org.apache.pdfbox.preflight.Validator_A1b", path}, {}, kPdfToolTimeoutMs);
    if (preflight.exitCode != 0 || preflight.out.find("is a valid PDF/A-1b file") == std::string::npos)
        return ::testing::AssertionFailure() << "PDFBox preflight (exit " << preflight.exitCode << "):\n"
                                             << preflight.out << preflight.err;
    const RunResult check = RunProgram("qpdf", {"--check", path}, {}, kPdfToolTimeoutMs);
    if (check.exitCode != 0)
        return ::testing::AssertionFailure() << "qpdf --check (exit " << check.exitCode << "):\n"
                                             << check.out << check.err;
    return ::testing::AssertionSuccess();
}

} // namespace orv::e2e
