#pragma once
// The card poll as a job, for front ends that look at the card once (the
// command line's info) rather than keep a link open and poll every two seconds.
#include "app/Jobs.h"
#include "card/CardPoll.h"

namespace pendra {

// Opens the port, starts the writer and polls the card once. The job is done
// (ok) whenever the poll ran: no card and no game are answers, not failures.
// The listing is left empty when the port could not be opened.
JobResult CardPollJob(const JobSetup& setup, UserIo& ui, CardListing& listing);

// The window's two-second poll on the link it keeps open. Only the first
// poll brings the writer up; a port that is closed (it failed to open at
// start-up) is polled as it is, reading nothing, without a message every two
// seconds: the commands say why when they need the port.
JobResult PollHeldCard(WriterLink& link, bool& firstPoll, CardListing& listing);

}  // namespace pendra
