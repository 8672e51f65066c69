// L lanes, each a 32-bit Galois LFSR whose state, mixed with the input word, feeds a CRC-32
// computed over 32 data bits per cycle. The output folds every lane's CRC together.
`ifndef CRC_L
`define CRC_L 4
`endif
module crc_lane #(parameter [31:0] SEED = 32'h1) (
    input clk,
    input rst,
    input [31:0] din,
    output reg [31:0] crc
);
    reg [31:0] lfsr;
    // Galois LFSR, taps x^32 + x^22 + x^2 + x + 1.
    wire [31:0] lfsr_next = {1'b0, lfsr[31:1]} ^ (lfsr[0] ? 32'h80200003 : 32'h0);

    // CRC-32 (reflected, polynomial 0xEDB88320), one data bit per step, 32 steps per cycle.
    function [31:0] crc32_word(input [31:0] c, input [31:0] d);
        integer i;
        reg [31:0] x;
        begin
            x = c;
            for (i = 0; i < 32; i = i + 1)
                x = {1'b0, x[31:1]} ^ ((x[0] ^ d[i]) ? 32'hEDB88320 : 32'h0);
            crc32_word = x;
        end
    endfunction

    always @(posedge clk) begin
        if (rst) begin
            lfsr <= SEED;
            crc <= 32'hFFFFFFFF;
        end else begin
            lfsr <= lfsr_next;
            crc <= crc32_word(crc, lfsr ^ din);
        end
    end
endmodule

module crc #(parameter L = `CRC_L) (
    input clk,
    input rst,
    input [31:0] din,
    output [31:0] y
);
    // Balanced XOR tree over the lanes, heap-numbered as in mac.v.
    wire [31:0] fold [1:2*L-1];
    genvar i;
    generate
        for (i = 0; i < L; i = i + 1) begin : lane
            crc_lane #(.SEED(32'h9E3779B9 * (i + 1))) u (
                .clk(clk), .rst(rst), .din(din), .crc(fold[L+i]));
        end
        for (i = 1; i < L; i = i + 1) begin : tree
            assign fold[i] = fold[2*i] ^ fold[2*i+1];
        end
    endgenerate
    assign y = fold[1];
endmodule
