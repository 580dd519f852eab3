#pragma once

#include <string_view>

namespace tide::text_inject {

// What became of an insertion that did not fail, as the page learns it: text that failed
// to go in is an error whose text says why, and it waits on the clipboard.
enum class InsertionOutcome {
    // Blank text: nothing to insert.
    Nothing,
    // The target fetched the pasted text.
    Pasted,
    Typed,
    // The paste keys went out but the target did not fetch the text in time: it may not
    // have arrived, and it stays on the clipboard until the target fetches it.
    Unconfirmed,
};

// "nothing", "pasted", "typed" or "unconfirmed": the form the page receives.
constexpr std::string_view outcome_name(InsertionOutcome outcome)
{
    switch (outcome) {
    case InsertionOutcome::Pasted:
        return "pasted";
    case InsertionOutcome::Typed:
        return "typed";
    case InsertionOutcome::Unconfirmed:
        return "unconfirmed";
    case InsertionOutcome::Nothing:
        break;
    }
    return "nothing";
}

} // namespace tide::text_inject
