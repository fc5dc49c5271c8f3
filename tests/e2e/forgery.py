"""What the scenarios of jobs that name another user than their sender
share: the account an ordinary user (nobody) names, a queue URI of each
backend, and the document printed."""

VICTIM = "daemon"  # the account nobody names
# Passthrough to the LPR printer of PeerSet.start_lpr_printing.
PMON_URI = "zvpmon://127.0.0.1:515/Floor3/lpq///false"
TRANS_URI = "zvtrans://127.0.0.1/Floor%202"
DOCUMENT = b"%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\nshowpage\n%%EOF\n"
