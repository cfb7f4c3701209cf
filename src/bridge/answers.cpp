// Message-channel answers: direct scripts, JSON-parser embedding and parking.
#include "bridge/answers.hpp"

#include "bridge/names.hpp"
#include "bridge/page_scripts.hpp"

namespace velix::answers {

// `json_text` must already be valid JSON: the short path passes it on unchanged, with no check or
// escaping here.
std::string json_script(std::uint32_t callback, std::string_view json_text) {
  const std::string id = std::to_string(callback);
  // The limit is exclusive, so a text of exactly the threshold size still goes as a literal, as
  // does a scalar such as a long string, whatever its size.
  if (bridge::is_structured_json(json_text) && json_text.size() > bridge::json_parse_threshold) {
    // Wrapping the text in a Json string encodes it a second time: {"a":1} becomes "{\"a\":1}",
    // quotes included.
    return page_scripts::call(page_scripts::detail::answer,
                              {id, page_scripts::to_json_text(Json(std::string(json_text))), "\"json-text\""});
  }
  return page_scripts::call(page_scripts::detail::answer_value, {id, json_text});
}

std::string bytes_script(std::uint32_t callback, std::span<const std::uint8_t> bytes) {
  std::string numbers;
  // A byte needs at most three digits and a comma, plus two brackets for the whole: {255, 255}
  // gives 9 characters within the 10 reserved, so the string never regrows.
  numbers.reserve(bytes.size() * 4 + 2);
  numbers.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) numbers.push_back(',');
    numbers.append(std::to_string(bytes[i]));
  }
  numbers.push_back(']');
  return page_scripts::call(page_scripts::detail::answer, {std::to_string(callback), numbers, "\"bytes\""});
}

std::string fetch_script(std::uint32_t callback, std::uint32_t data_id) {
  const Json config = {{"command", bridge::channel_data_command},
                       {"header", bridge::channel_id_header},
                       {"dataId", std::to_string(data_id)},
                       {"callback", callback}};
  return page_scripts::call(page_scripts::detail::answer_fetch, {page_scripts::to_json_text(config)});
}

// `answer.direct` plays no part here. Bytes {1, 2} for callback 7 give
// {"callback":7,"form":"bytes","value":[1,2]}; an error differs from a JSON value only in the id
// it names.
std::string reply_text(const MessageAnswer& answer, const InvokeResult& result) {
  std::string text = R"({"callback":)";
  if (!result) {
    text += std::to_string(answer.error) + R"(,"form":"value","value":)" + page_scripts::to_json_text(result.error());
  } else if (const auto bytes = payload_bytes(*result)) {
    text += std::to_string(answer.callback) + R"(,"form":"bytes","value":[)";
    for (std::size_t i = 0; i < bytes->size(); ++i) {
      if (i != 0) text += ',';
      text += std::to_string((*bytes)[i]);
    }
    text += ']';
  } else {
    text += std::to_string(answer.callback) + R"(,"form":"value","value":)" +
            page_scripts::to_json_text(std::get<Json>(*result));
  }
  text += '}';
  return text;
}

// Errors are sent as script whatever their size; only successful results can be parked.
void deliver(platform::WebView& webview, ParkedAnswers& parked, const MessageAnswer& answer, InvokeResult result) {
  if (!result) {
    webview.evaluate_script(json_script(answer.error, page_scripts::to_json_text(result.error())));
    return;
  }
  const auto park = [&](Payload data) {
    // Parking comes first because the script has to name the id it returns.
    const std::uint32_t id = parked.park(webview.label(), webview.document_id(), std::move(data));
    webview.evaluate_script(fetch_script(answer.callback, id));
  };
  if (const auto bytes = payload_bytes(*result)) {
    // `result` is moved from here, so the branch must return without touching it or `bytes` again.
    if (!answer.direct && bytes->size() >= bridge::bytes_park_limit) return park(std::move(*result));
    webview.evaluate_script(bytes_script(answer.callback, *bytes));
    return;
  }
  // Bytes have been ruled out above; std::get would throw on a payload holding another
  // alternative.
  Json& json = std::get<Json>(*result);
  const std::string text = page_scripts::to_json_text(json);
  // The size compared is that of the serialized text, yet the Json value itself is parked and the
  // text dropped.
  if (!answer.direct && bridge::is_structured_json(text) && text.size() >= bridge::json_park_limit) {
    return park(std::move(json));
  }
  webview.evaluate_script(json_script(answer.callback, text));
}

}  // namespace velix::answers
