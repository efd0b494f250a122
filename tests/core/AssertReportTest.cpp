/*
 * Checks the assert report: ReportAssert writes its fixed block to standard error and returns, and
 * FormatAssertReport builds the same text, with null file, function and description printed as
 * empty and the line number as given.
 */
#include "core/AssertReport.h"

#include <gtest/gtest.h>

TEST(AssertReport, GoesToStandardErrorInItsFixedShapeAndReturns) {
  ::testing::internal::CaptureStderr();
  ReportAssert("CefWndMgr", 1129, "CCefWndMgr::create_cef_wnd", "cef_wnd is null");
  const std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text,
            "\n***Assert failed!!!***\n"
            "Expression: FALSE\n"
            "File: CefWndMgr\n"
            "Code line: 1129\n"
            "Function: CCefWndMgr::create_cef_wnd\n"
            "Description: cef_wnd is null\n\n");
}

TEST(AssertReport, NullPiecesBecomeEmpty) {
  EXPECT_EQ(FormatAssertReport(nullptr, 0, nullptr, nullptr),
            "\n***Assert failed!!!***\nExpression: FALSE\nFile: \nCode line: 0\nFunction: \nDescription: \n\n");
}
