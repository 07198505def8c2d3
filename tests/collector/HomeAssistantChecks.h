#pragma once
// What Home Assistant asks of an MQTT sensor's discovery config, as gtest checks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kx70::test {

// The keys and types Home Assistant's MQTT sensor takes from a discovery config. Taken by
// value: a missing key reads as null.
inline void ExpectHomeAssistantSensor(nlohmann::json config) {
    for (const char* key : {"name", "unique_id", "state_topic", "value_template", "unit_of_measurement", "state_class",
                            "availability_mode"})
        EXPECT_TRUE(config.contains(key) && config[key].is_string()) << key << " in " << config;
    EXPECT_EQ(config["state_class"], "measurement");
    EXPECT_EQ(config["availability_mode"], "all");
    ASSERT_TRUE(config["availability"].is_array());
    for (const nlohmann::json& entry : config["availability"])
        EXPECT_TRUE(entry.is_object() && entry.contains("topic") && entry.at("topic").is_string()) << entry;
    nlohmann::json device = config["device"];
    ASSERT_TRUE(device.is_object());
    ASSERT_TRUE(device["identifiers"].is_array());
    EXPECT_FALSE(device["identifiers"].empty());
    for (const char* key : {"name", "manufacturer", "model", "via_device"}) EXPECT_TRUE(device[key].is_string()) << key;
    EXPECT_TRUE(config["origin"].is_object() && config["origin"]["name"].is_string()) << config;
    EXPECT_TRUE(!config.contains("expire_after") || (config["expire_after"].is_number_integer() && config["expire_after"] > 0));
    // The classes of Home Assistant's sensors that kx70d gives: degrees, and percentages as set.
    const std::string deviceClass = config.value("device_class", "");
    EXPECT_TRUE(deviceClass.empty() || deviceClass == "temperature" || deviceClass == "humidity" ||
                deviceClass == "moisture" || deviceClass == "battery")
        << config;
}

}  // namespace kx70::test
