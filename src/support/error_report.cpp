// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/error_report.h"

// The build's support address (src/CMakeLists.txt); none unless the build names one.
#ifndef PELLORIN_SUPPORT_EMAIL
#define PELLORIN_SUPPORT_EMAIL ""
#endif

#include <string_view>

#include "support/text.h"

namespace pellorin {

// The person-readable name of a mode; None and any unnamed value give empty text.
const char* searchModeName(SearchMode mode) {
    switch (mode) {
        case SearchMode::Basic:
            return "Basic Search";
        case SearchMode::Deep:
            return "Deep Search";
        case SearchMode::Photo:
            return "Photo Search";
        case SearchMode::Video:
            return "Video Search";
        case SearchMode::Raw:
            return "Raw Search";
        case SearchMode::None:
            break;
    }
    return "";
}

std::string modeLabel(SearchMode mode) {
    switch (mode) {
        case SearchMode::Basic:
            return "MB";
        case SearchMode::Deep:
            return "MD";
        case SearchMode::Photo:
            return "MP";
        case SearchMode::Video:
        case SearchMode::Raw:
            // Video and Raw share "MS", so an error code does not tell those two modes apart.
            return "MS";
        case SearchMode::None:
            break;
    }
    // None and any unnamed value get the bare "M".
    return "M";
}

std::string ErrorReport::composedCode() const {
    // For example, kListDisks with no mode composes "0x00" + "1E_B" + "_LD_" + "M" =
    // "0x001E_B_LD_M".
    return "0x00" + stepCode + "_" + componentTag + "_" + modeLabel;
}

std::string ErrorReport::headline() const {
    std::string desc;
    // Every dot is dropped, not only the trailing ones: "Add child directories..." becomes "Add
    // child directories".
    for (char c : stepDescription)
        if (c != '.') desc.push_back(c);
    return "Error while executing \" " + trim(desc) + " \" command (" + composedCode() + ")";
}

ErrorReport makeErrorReport(const StepId& step, SearchMode mode, std::string detail) {
    // The mode is turned into its label here, so the report holds only strings.
    return ErrorReport{step.code, step.component, modeLabel(mode), step.description,
                       std::move(detail)};
}

std::string_view supportAddress() {
    return PELLORIN_SUPPORT_EMAIL;
}

std::string supportText(const ErrorReport& report, std::string_view address) {
    std::string text;
    // Without an address, neither the mailing note nor its rule is written, and the text starts at
    // the headline.
    if (!address.empty()) {
        text = "Note: You should Send this information to support email: ";
        text += address;
        text += "\n=============================================\n\n";
    }
    text += report.headline();
    text += "\n\nUser encountered following error while using \n\"Pellorin\"";
    // Empty answers that the user fills in before sending.
    text +=
        "\n\nMy Operating system is: \n\nI am using following security/Antivirus/Firewall "
        "Software in My Machine: \n\nThe Hardware Configuration details of My Machine in which I "
        "am running the software are: \n\n\nThe details of my Storage media (from which I am "
        "trying to recover data) are as follows: \nMedia Type: \nStorage Capacity: "
        "\nManufacturer: \n";
    return text;
}

std::string contactSupportLink(const std::string& support, std::string_view address) {
    if (address.empty()) return {};
    std::string_view from = support;
    // Anything before the headline, such as the mailing note, is cut off; when no headline is
    // found, the whole text is used.
    if (auto pos = from.find("Error while executing"); pos != std::string_view::npos)
        from = from.substr(pos);
    std::string body = trim(std::string(from));
    // Only CR LF pairs and double quotes are percent-encoded for the mailto body; other characters
    // pass unchanged.
    body = replaceAll(body, "\r\n", "%0A");
    body = replaceAll(body, "\"", "%22");
    // The body ends with two encoded line breaks.
    return "mailto:" + std::string(address) + "?subject= Pellorin Question&body=" + body + "%0A%0A";
}

}  // namespace pellorin
