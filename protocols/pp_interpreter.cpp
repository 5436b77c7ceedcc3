// SPDX-License-Identifier: MIT
#include "protocols/pp_interpreter.h"

#include "kernel/station.h"
#include "protocols/pp_sentences.h"

namespace skerry {

namespace {

constexpr uint8_t LAST_FIELD = PP_FIELD_COUNT - 1;
constexpr uint8_t FIELD_TEXT_MAX = PP_FIELD_SIZE - 1;

constexpr char EMPTY_FIELD[] = "";

void EmptyField(PpAssembly& a, uint8_t index) {
    a.fields[index][0] = '\0';
}

void StartSentence(PpAssembly& a) {
    a.charIndex = 0;
    a.fieldIndex = 0;
    a.checksum = 0;
    a.checksumPresent = 0;
    a.kind = PP_KIND_NONE;
    a.receivedChecksum = 0;
    EmptyField(a, 0);
}

void NextField(PpAssembly& a) {
    if (a.fieldIndex < LAST_FIELD) {
        ++a.fieldIndex;
    }
    a.charIndex = 0;
}

void StartChecksumField(PpAssembly& a) {
    a.checksumPresent = 1;
    NextField(a);
    a.checksumFieldIndex = a.fieldIndex;
    // Without this an empty "*" field would be judged by an older sentence's digits.
    EmptyField(a, a.fieldIndex);
}

void StartDataField(PpAssembly& a) {
    a.checksum = static_cast<uint8_t>(a.checksum ^ ',');
    NextField(a);
    EmptyField(a, a.fieldIndex);
}

bool LastThreeAre(const PpAssembly& a, const char (&triple)[4]) {
    return a.lastThree[0] == triple[0] && a.lastThree[1] == triple[1] &&
           a.lastThree[2] == triple[2];
}

void DetectKind(PpAssembly& a, char c) {
    a.lastThree[0] = a.lastThree[1];
    a.lastThree[1] = a.lastThree[2];
    a.lastThree[2] = c;
    if (LastThreeAre(a, "SSD")) {
        a.kind = PP_KIND_SSD;
    } else if (LastThreeAre(a, "KWO")) {
        a.kind = PP_KIND_PROPRIETARY;
    } else if (LastThreeAre(a, "XDR")) {
        a.kind = PP_KIND_XDR;
    }
}

void StoreCharacter(PpAssembly& a, char c) {
    if (a.charIndex >= FIELD_TEXT_MAX) {
        a.charIndex = 0; // an overlong field wraps within its slot
    }
    auto& field = a.fields[a.fieldIndex];
    field[a.charIndex] = c;
    ++a.charIndex;
    field[a.charIndex] = '\0';
    if (a.checksumPresent != 0) {
        return;
    }
    a.checksum = static_cast<uint8_t>(a.checksum ^ static_cast<uint8_t>(c));
    DetectKind(a, c);
}

bool ChecksumMatches(PpAssembly& a) {
    if (a.checksumPresent == 0) {
        return true;
    }
    const auto& field = a.fields[a.checksumFieldIndex];
    a.receivedChecksum = HexPairToByte(field[0], field[1]);
    return a.receivedChecksum == a.checksum;
}

void EndSentence(Station& st) {
    if (!ChecksumMatches(st.ppAssembly)) {
        return;
    }
    switch (st.ppAssembly.kind) {
    case PP_KIND_PROPRIETARY:
        PpActOnProprietary(st);
        break;
    case PP_KIND_SSD:
        PpActOnSsd(st);
        break;
    case PP_KIND_XDR:
        PpActOnXdr(st);
        break;
    default:
        break;
    }
}

} // namespace

const char* PpField(const Station& st, uint8_t i) {
    if (i >= PpFieldCount(st)) {
        return EMPTY_FIELD;
    }
    return st.ppAssembly.fields[i].data();
}

uint8_t PpFieldCount(const Station& st) {
    const PpAssembly& a = st.ppAssembly;
    if (a.checksumPresent != 0) {
        return a.checksumFieldIndex;
    }
    return static_cast<uint8_t>(a.fieldIndex + 1);
}

void PpTakeCharacter(Station& st, uint8_t c) {
    PpAssembly& a = st.ppAssembly;
    switch (c) {
    case '\n':
        return;
    case '\r':
        EndSentence(st); // the assembly stays: a second CR acts on it again
        return;
    case '$':
        StartSentence(a);
        return;
    case '*':
        StartChecksumField(a);
        return;
    case ',':
        StartDataField(a);
        return;
    default:
        StoreCharacter(a, static_cast<char>(c));
        return;
    }
}

void TaskPpInterpreter(Station& st, TaskSlot& slot) {
    TaskAck(slot);
    uint8_t c = 0;
    while (st.ppChannel.rx.Get(c)) {
        PpTakeCharacter(st, c);
    }
}

} // namespace skerry
