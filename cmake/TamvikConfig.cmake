# Deployment configuration of the client. The defaults point at the reference service's
# demo listener (server/), which scripts/demo starts. The addresses are enciphered into
# the program at build time.
set(TAMVIK_DEMO_PORT "8787" CACHE STRING "Port of the reference service's demo listener")
set(TAMVIK_BUILD_NUMBER "20250414" CACHE STRING "Build number of this client, compared with the published one")
set(_demo "http://127.0.0.1:${TAMVIK_DEMO_PORT}")
set(TAMVIK_BOOTSTRAP_ASIA "${_demo}/bootstrap/asia" CACHE STRING "Bootstrap page of the Asia server")
set(TAMVIK_BOOTSTRAP_GLOBAL "${_demo}/bootstrap/global" CACHE STRING "Bootstrap page of the Global server")
set(TAMVIK_BOOTSTRAP_EMERGENCY "${_demo}/bootstrap/emergency" CACHE STRING "Bootstrap page of the Emergency server")
set(TAMVIK_COURSE_SITE "${_demo}/" CACHE STRING "The course web site, ending in /")
set(TAMVIK_SUPPORT_WHATSAPP "https://wa.me/?phone=6281200000000&text=Hallo%20Tamvik%20Labs..." CACHE STRING "WhatsApp support link")
set(TAMVIK_SUPPORT_FACEBOOK "https://www.facebook.com/groups/tamviklabs" CACHE STRING "Facebook group")
set(TAMVIK_SUPPORT_YOUTUBE "https://www.youtube.com/@tamviklabs" CACHE STRING "YouTube channel")
# How PDF lessons open: "1" in the web PDF viewer page of the course's PDF host, any other
# value in the program's own PDF viewer.
set(TAMVIK_PDFJS "1" CACHE STRING "PDF lessons: 1 = web PDF viewer page, anything else = built-in PDF viewer")
# Ed25519 public key (64 hexadecimal digits) that a new setup's signature must verify
# against. The default is the demo service's key pair, which is public and for the demo only:
# a real deployment publishes with its own key (tamvik-course-server admin ... publish-setup)
# and builds with that key here.
set(TAMVIK_UPDATE_PUBLIC_KEY "9af73a52518101281257e61538e8d5acf0ea62783376f30bd5b2407fcc1bb205"
    CACHE STRING "Public key of the update signatures (hex)")
