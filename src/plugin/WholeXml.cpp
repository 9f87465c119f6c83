/*
 * Returns null for text not ending in '>' or failing to parse.
 */
#include "plugin/WholeXml.h"

std::unique_ptr<juce::XmlElement> parseWholeXml (const juce::String& text)
{
    if (! text.trimEnd().endsWithChar ('>'))
        return {};
    juce::XmlDocument document (text);
    auto xml = document.getDocumentElement();
    if (! document.getLastParseError().isEmpty())
        return {};
    return xml;
}
