// SPDX-License-Identifier: GPL-3.0-or-later
#include "carve/carve_texts.h"

namespace pellorin {

const char* carveKindText(CarveKind kind) {
    switch (kind) {
        case CarveKind::Photo:
            return "Photo";
        case CarveKind::Video:
            return "Video";
        case CarveKind::Raw:
            return "Raw";
    }
    // Reached only when kind holds a value outside the three named kinds; the empty text then
    // gives carveSearchFolder a name of just " Search".
    return "";
}

std::string carveSearchFolder(CarveKind kind) {
    return std::string(carveKindText(kind)) + " Search";
}

const char* carvePassFolder(CarvePassKind pass) {
    // Every pass other than General, which in this enum is only Thorough, gets the "Omitted"
    // folder.
    return pass == CarvePassKind::General ? "General" : "Omitted";
}

std::string carvePassStatus(CarveKind kind, CarvePassKind pass) {
    const bool general = pass == CarvePassKind::General;
    // Photo lines never name the kind, while Video and Raw put it in, so Video with General gives
    // "(Searching files based on:  General Video Recovery Procedure)"; the two spaces after each
    // colon belong to the shown text.
    if (kind == CarveKind::Photo)
        return general ? "(Currently performing Search based on:  General Recovery Procedure)"
                       : "(Currently performing Search based on:  Thorough Scanning Algorithm)";
    std::string k = carveKindText(kind);
    return general ? "(Searching files based on:  General " + k + " Recovery Procedure)"
                   : "(Searching files based on:  Thorough " + k + " Scanning Algorithm)";
}

std::string carveOptionsStatus(CarveKind kind) {
    std::string k = carveKindText(kind);
    return "The results of Pellorin " + k + " search are saved in folder: Pellorin  >> " + k +
           " Search, in selected location by user.";
}

}  // namespace pellorin
