#!/usr/bin/env python3
"""Runs one Google Benchmark program of this folder with its repetitions
interleaved (A, B, A, B... in a shuffled order) and, for each pair of its
benchmarks that compares our side with an anchor, prints both sides' min,
median and max of the wall time, the ratio of the medians and the line
bench/run.sh gathers, through report.py.

usage: gbench_compare.py PROGRAM [BENCHMARK FLAGS...]
The program's console output is shown as it runs; a program without pairs
below is only run."""

import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report  # noqa: E402  (after the path is set)

# Per program: (ours, anchor, goal, row); the goal is the highest ratio that
# meets it, "-" where there is none.
PAIRS = {
    "bench_parameter_list": [
        ("BM_Build_ZVParameterListBuilder", "BM_Build_libxml2TextWriter", "1.0",
         "parameter-list builder / libxml2 writer"),
        ("BM_Parse_ZVParameterListParser", "BM_Parse_libxml2Tree", "-", "parameter-list parser / libxml2 tree"),
    ],
    "bench_xml_reply": [
        ("BM_XMLReply_ZVXMLParser", "BM_XMLReply_libxml2Tree", "1.5", "XML reply parser / libxml2 tree"),
        ("BM_XMLReply_ZVXMLParserCleaned", "BM_XMLReply_libxml2Tree", "-",
         "XML reply parser from bytes / libxml2 tree"),
    ] + [row for codes in ("25000", "50000", "100000") for row in (
        ("BM_BillingCodes_ZVXMLParser/" + codes, "BM_BillingCodes_libxml2Tree/" + codes, "-",
         "%s billing codes: XML reply parser / libxml2 tree" % format(int(codes), ",")),
        ("BM_BillingCodes_AccountingCall/" + codes, "BM_BillingCodes_libxml2Tree/" + codes, "-",
         "%s billing codes: accounting call to the list / libxml2 tree" % format(int(codes), ",")),
    )],
    "bench_plist": [
        ("BM_ReadFrame", "BM_LibXml2ParseOnlyFrame", "-", "plist frame read / libxml2 parse"),
        ("BM_Read1000Entries", "BM_LibXml2ParseOnly1000Entries", "-", "plist 1000-entry read / libxml2 parse"),
    ],
    "bench_text_codec": [
        ("BM_Decode_UTF8ToWChar", "BM_Decode_iconvReusedBuffer", "-", "text decode / iconv"),
        ("BM_Decode_A2Wstring", "BM_Decode_iconvToWstring", "-", "text decode to a string / iconv"),
        ("BM_Encode_WCharToUTF8", "BM_Encode_iconvReusedBuffer", "-", "text encode / iconv"),
        ("BM_Encode_W2Astring", "BM_Encode_iconvToString", "-", "text encode to a string / iconv"),
    ],
    "bench_object_mapping": [
        ("BM_Write_Mapping", "BM_Write_RapidjsonDocument", "-", "object mapping write / rapidjson"),
        ("BM_Read_Mapping", "BM_Read_RapidjsonDocument", "-", "object mapping read / rapidjson"),
    ],
    "bench_held_lines": [
        ("BM_MendLine_UserRule", "BM_MendLine_Concatenation", "-", "held line, policy to mend / concatenation"),
        ("BM_NoPolicyLine_UserRule", "BM_NoPolicyLine_Concatenation", "-",
         "held line, no policy named / concatenation"),
        ("BM_ReleaseText_ServiceWait/4242", "BM_ReleaseText_Concatenation/4242", "-",
         "release text, job number known / concatenation"),
        ("BM_ReleaseText_ServiceWait/0", "BM_ReleaseText_Concatenation/0", "-",
         "release text, job number unknown / concatenation"),
    ],
    "bench_trace": [
        ("BM_TraceCallTracingOff", "BM_BareRelaxedFlagTest", "-", "trace call, tracing off / flag test"),
        ("BM_TraceCallBelowFilter", "BM_BareRelaxedFlagTest", "-", "trace call below the filter / flag test"),
    ],
}

# Google Benchmark's units, in seconds.
UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def wall_times(results):
    """Each benchmark's per-repetition wall times in its own unit, and that
    unit, by the name it is registered under."""
    times, units = {}, {}
    for run in results["benchmarks"]:
        if run.get("run_type") == "iteration":
            name = re.sub(r"/repeats:\d+$", "", run["run_name"])
            times.setdefault(name, []).append(run["real_time"])
            units[name] = run["time_unit"]
    return times, units


def compare(times, units, ours, anchor, goal, row):
    unit = units[ours]
    scale = UNITS[units[anchor]] / UNITS[unit]
    values, anchor_values = times[ours], [value * scale for value in times[anchor]]
    print("%s (%d and %d runs)" % (row, len(values), len(anchor_values)))
    print(report.side(ours, values, unit))
    print(report.side(anchor, anchor_values, unit))
    value = report.ratio(values, anchor_values)
    print("  ratio of medians (%s / %s): %.2fx" % (ours, anchor, value))
    print(report.ratio_line(row, value, goal))


def main(argv):
    if not argv:
        sys.exit(__doc__)
    program, flags = argv[0], argv[1:]
    with tempfile.TemporaryDirectory(prefix="zv-gbench-") as folder:
        out = os.path.join(folder, "results.json")
        subprocess.run([program, "--benchmark_enable_random_interleaving=true", "--benchmark_out=" + out,
                        "--benchmark_out_format=json", "--benchmark_display_aggregates_only=true"] + flags, check=True)
        with open(out, encoding="utf-8") as source:
            results = json.load(source)
    times, units = wall_times(results)
    sys.stdout.flush()
    for ours, anchor, goal, row in PAIRS.get(os.path.basename(program), []):
        if ours in times and anchor in times:
            compare(times, units, ours, anchor, goal, row)


if __name__ == "__main__":
    main(sys.argv[1:])
