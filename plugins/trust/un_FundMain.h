// What makes qxtrust a plug-in of the host: the sub-menu "基金看板" with its
// views and the command words that open them. The registration record is
// filled by the plug-in's entry file.
#pragma once

#include <string>

// The sub-menu and the command-word processors.
void qxtrustMainFormCreated();
// The numeric commands shared by the processors: 5 opens a net-value board,
// 4 a holdings browser; Handled tells whether the text was one of them.
void FundNumericCommand(const std::u16string& Text, bool& Handled);
// A new net-value board page.
void OpenFundBoard();
// A new quarterly-holdings browser page.
void OpenFundStock();
